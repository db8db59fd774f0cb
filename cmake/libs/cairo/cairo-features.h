/* The cairo features of the UEFI build: the image surface and what the core needs beside it;
   no font backend (text is drawn from FreeType's glyphs by the graphics layer), no PNG
   functions, no surfaces that write files. */
#ifndef CAIRO_FEATURES_H
#define CAIRO_FEATURES_H
#define CAIRO_HAS_IMAGE_SURFACE 1
#define CAIRO_HAS_RECORDING_SURFACE 1
#define CAIRO_HAS_OBSERVER_SURFACE 1
#define CAIRO_HAS_USER_FONT 1
#define CAIRO_HAS_MIME_SURFACE 1
#endif
