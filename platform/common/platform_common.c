/* Host stand-in of the device's common platform library, which the library
 * needs at load time but calls nothing of. */
__attribute__((visibility("default"))) int zentuPlatformCommonPresent = 1;
