# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DSYMBOL=NAME -P EmbedFile.cmake
# Writes a C++ source that defines `const UINT8 NAME_Data[]` with the bytes of FILE and
# `const UINT32 NAME_Size` with their count.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"platform/Uefi/UefiBaseType.h\"\n"
  "extern const UINT8 ${SYMBOL}Data[];\n"
  "extern const UINT32 ${SYMBOL}Size;\n"
  "alignas(16) const UINT8 ${SYMBOL}Data[] = {\n${bytes}\n};\n"
  "const UINT32 ${SYMBOL}Size = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
