// zentu_portrait: finishes a portrait frame with libzentu.lumora (see --help).
#include "portrait_run.h"

int main(int argc, char **argv) { return portrait::run(argc, argv, stdout, stderr); }
