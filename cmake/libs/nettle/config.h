/* nettle's configure-time settings for the UEFI build: the C versions of the hash functions. */
#define HAVE_ALLOCA 0
#define SIZEOF_LONG 4
#define SIZEOF_SIZE_T 8
