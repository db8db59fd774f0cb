/* pixman's configure-time settings for the UEFI build: one thread, SSE2, GCC-style built-ins,
   and the LLP64 model of the Microsoft x64 convention. */
#define PACKAGE "pixman"
#define PIXMAN_NO_TLS 1
#define USE_SSE2 1
#define USE_GCC_INLINE_ASM 1
#define HAVE_BUILTIN_CLZ 1
#define HAVE_GCC_VECTOR_EXTENSIONS 1
#define SIZEOF_LONG 4
