#ifndef FW_STRINGS_H
#define FW_STRINGS_H
#include <string.h>
#endif
