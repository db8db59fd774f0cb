/* cairo's configure-time settings for the UEFI build: one thread (no mutexes; reference counts
   with the compiler's atomic built-ins) and the LLP64 model. */
#define PACKAGE_NAME "cairo"
#define CAIRO_NO_MUTEX 1
#define HAVE_INTEL_ATOMIC_PRIMITIVES 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_UINT64_T 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_SETJMP_H 1
#define HAVE_BUILTIN_RETURN_ADDRESS 1
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_VOID_P 8
