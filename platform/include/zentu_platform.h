/* What the library calls of the device platform. On the device these come
 * from the platform's own libraries; host builds link the stand-ins beside
 * this header. */
#ifndef ZENTU_PLATFORM_H
#define ZENTU_PLATFORM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libzentulog.so: the platform log (priority, tag, printf format, ...). */
int __z_android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* System properties: fills value (at least 92 bytes) with the property's text,
 * "" when unset; returns the text's length. */
int __system_property_get(const char *name, char *value);

/* libzentu.mempool.so: pooled image memory. A buffer counts only when *err is
 * 0 and the result is not null. */
void *MemPoolAlloc(void *pool, size_t size, const char *module, const char *name, int flags,
                   int reserved, int *err);
void MemPoolFree(void *pool, void *ptr);

#ifdef __cplusplus
}
#endif

#endif
