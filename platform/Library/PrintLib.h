// Formatted print into fixed-size UTF-16 and ASCII buffers, in the format language of the UEFI
// library's formatter.
//
// A conversion is %[flags][width][.precision][length]type:
//   flags      '-' left-justify, '0' pad numbers with zeros, '+' sign always, ' ' blank before
//              a positive number
//   width      decimal digits or '*' (an int argument; a negative one left-justifies)
//   precision  '.' and digits or '*': minimum digits of a number, maximum characters of a text
//   length     'l', 'll' or 'L': the argument is 64 bits wide; otherwise 32 ('h' is accepted)
//   type       s  string of the buffer's own width (UTF-16 for FormatString, ASCII for
//                 AsciiFormatString); null prints "<null string>"
//              S  string of the other width (ASCII for FormatString, UTF-16 for
//                 AsciiFormatString)
//              a  ASCII string
//              g  pointer to an EFI_GUID, printed 8-4-4-4-12 in upper-case hex
//              r  EFI_STATUS, printed as its name ("Not Found"), else as upper-case hex
//              c  one character (passed as int)
//              d, i  signed decimal;  u  unsigned decimal
//              x, X  unsigned hexadecimal, lower and upper case
//              p  pointer, 16 upper-case hex digits
//              %  a percent sign
// An unknown conversion is copied as it stands.
#pragma once

#include <cstdarg>

#include "platform/Uefi/UefiBaseType.h"

/**
  Formats into a UTF-16 buffer. The result is always terminated and never written past the
  buffer: a text that does not fit is cut at BufferSizeInCharacters - 1 characters.

  @param Buffer                  Receives the text; may be null only when the size is 0.
  @param BufferSizeInCharacters  Capacity of Buffer in CHAR16 units, terminator included.
  @param Format                  The format; null formats nothing.

  @return The number of characters written, the terminator excluded.
**/
UINTN FormatString(CHAR16 *Buffer, UINTN BufferSizeInCharacters, const CHAR16 *Format, ...);

/** As FormatString, with the arguments in a va_list; the caller still ends the list with va_end. **/
UINTN FormatStringV(CHAR16 *Buffer, UINTN BufferSizeInCharacters, const CHAR16 *Format, va_list Marker);

/** As FormatString, into an ASCII buffer with an ASCII format (%s is ASCII, %S UTF-16). **/
UINTN AsciiFormatString(CHAR8 *Buffer, UINTN BufferSizeInCharacters, const CHAR8 *Format, ...);

/** As AsciiFormatString, with the arguments in a va_list. **/
UINTN AsciiFormatStringV(CHAR8 *Buffer, UINTN BufferSizeInCharacters, const CHAR8 *Format, va_list Marker);
