/* FreeType's system interface in the UEFI build, in place of its src/base/ftsystem.c: memory from
   the C runtime over the UEFI pool, and no file streams (faces are opened from memory). */
#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>
#include <freetype/ftsystem.h>
#include <freetype/fterrors.h>
#include <freetype/fttypes.h>

static void *UefiAlloc(FT_Memory memory, long size) {
  (void)memory;
  return ft_smalloc((size_t)size);
}

static void UefiFree(FT_Memory memory, void *block) {
  (void)memory;
  ft_sfree(block);
}

static void *UefiRealloc(FT_Memory memory, long current, long size, void *block) {
  (void)memory;
  (void)current;
  return ft_srealloc(block, (size_t)size);
}

FT_BASE_DEF(FT_Error)
FT_Stream_Open(FT_Stream stream, const char *filepathname) {
  (void)filepathname;
  if (stream) {
    stream->base = NULL;
  }
  return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory)
FT_New_Memory(void) {
  FT_Memory memory = (FT_Memory)ft_smalloc(sizeof(*memory));
  if (memory) {
    memory->user = NULL;
    memory->alloc = UefiAlloc;
    memory->realloc = UefiRealloc;
    memory->free = UefiFree;
  }
  return memory;
}

FT_BASE_DEF(void)
FT_Done_Memory(FT_Memory memory) { ft_sfree(memory); }
