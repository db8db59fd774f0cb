# The libraries of the UEFI build: cairo, pixman, FreeType, libpng, zlib, nettle's SHA-256 and
# musl's libm, string functions, number parsing and printf core, compiled freestanding from Debian's
# source packages. The packages are fetched once into FW_UEFI_SOURCES_DIR
# (cmake/libs/fetch-sources.sh, a private apt configuration) and compiled with our own configuration
# headers (cmake/libs/<library>/); no library source is patched. Each library is a static library:
# the image's link takes only the objects the driver calls.
set(FW_UEFI_SOURCES_DIR ${CMAKE_BINARY_DIR}/third-party CACHE PATH
    "Where the UEFI build's library sources are fetched and unpacked")
set(FW_UEFI_PACKAGES zlib libpng1.6 freetype pixman cairo musl nettle)
set(fw_libs_config ${PROJECT_SOURCE_DIR}/cmake/libs)
execute_process(COMMAND ${fw_libs_config}/fetch-sources.sh ${FW_UEFI_SOURCES_DIR} ${FW_UEFI_PACKAGES}
                RESULT_VARIABLE fw_fetch_result)
if(NOT fw_fetch_result EQUAL 0)
  message(FATAL_ERROR "The UEFI build's library sources could not be fetched (see the lines above).")
endif()
foreach(pkg IN LISTS FW_UEFI_PACKAGES)
  file(READ ${FW_UEFI_SOURCES_DIR}/${pkg}.stamp fw_pkg_version)
  string(STRIP "${fw_pkg_version}" fw_pkg_version)
  message(STATUS "UEFI library source: ${fw_pkg_version}")
endforeach()

set(FW_SRC_ZLIB ${FW_UEFI_SOURCES_DIR}/zlib)
set(FW_SRC_PNG ${FW_UEFI_SOURCES_DIR}/libpng1.6)
set(FW_SRC_FREETYPE ${FW_UEFI_SOURCES_DIR}/freetype)
set(FW_SRC_PIXMAN ${FW_UEFI_SOURCES_DIR}/pixman/pixman)
set(FW_SRC_CAIRO ${FW_UEFI_SOURCES_DIR}/cairo/src)
set(FW_SRC_MUSL ${FW_UEFI_SOURCES_DIR}/musl)
set(FW_SRC_NETTLE ${FW_UEFI_SOURCES_DIR}/nettle)

# The libraries' code is not ours: it is compiled as its makers wrote it, without our warnings.
# The Windows macros of the COFF target are undefined so that the libraries take their generic
# (GCC-style) paths rather than their Win32 ones; this also holds for code that includes their
# headers.
set(FW_LIBRARY_ABI_FLAGS -U_WIN32 -U_WIN64 -U_MSC_VER -U_MSC_FULL_VER -U_MSC_BUILD -U_MSC_EXTENSIONS
    -fgnuc-version=4.2.1 -fno-math-errno)
# They are built for size whatever the build type: a driver image lives in a flash part (pixman's
# inlined fast paths alone grow tenfold at -O3).
set(FW_LIBRARY_C_FLAGS -nostdlibinc ${FW_LIBRARY_ABI_FLAGS} -Os -DNDEBUG -ffunction-sections -fdata-sections
    -w -Werror=implicit-function-declaration -Werror=implicit-int)

function(fw_uefi_c_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES;PUBLIC_INCLUDES;PUBLIC_DEFINES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_compile_options(${name} PRIVATE ${FW_LIBRARY_C_FLAGS})
  target_compile_options(${name} INTERFACE ${FW_LIBRARY_ABI_FLAGS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_include_directories(${name} SYSTEM PUBLIC ${ARG_PUBLIC_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES} PUBLIC ${ARG_PUBLIC_DEFINES})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# ---- musl: libm, and the string and utility functions that compile as they are. ----
# The math functions: musl's x86-64 C versions where they exist, else the portable ones; the
# assembly files and the long-double ones (long double is double in the Microsoft convention)
# are left out.
file(GLOB fw_musl_math ${FW_SRC_MUSL}/src/math/*.c)
file(GLOB fw_musl_math_x86 ${FW_SRC_MUSL}/src/math/x86_64/*.c)
set(fw_musl_sources)
foreach(file IN LISTS fw_musl_math)
  get_filename_component(base ${file} NAME)
  # Long-double variants (fooL.c beside foo.c) are left out: long double is double here.
  string(REGEX REPLACE "l\\.c$" ".c" short ${base})
  if(NOT short STREQUAL base AND EXISTS ${FW_SRC_MUSL}/src/math/${short})
    continue()
  endif()
  if(EXISTS ${FW_SRC_MUSL}/src/math/x86_64/${base})
    list(APPEND fw_musl_sources ${FW_SRC_MUSL}/src/math/x86_64/${base})
  else()
    list(APPEND fw_musl_sources ${file})
  endif()
endforeach()
# Math files that use the floating-point environment (<fenv.h>: fma, nearbyint) are left out:
# musl's is assembly, and the drawing code needs none of them.
foreach(file IN LISTS fw_musl_sources)
  file(STRINGS ${file} fenv_use REGEX "#include [<\"]fenv.h|#include \"\\.\\./")
  if(fenv_use MATCHES "fenv")
    list(REMOVE_ITEM fw_musl_sources ${file})
  elseif(fenv_use)
    # An x86-64 file that falls back on the portable one: look at that one too.
    string(REGEX MATCH "\"\\.\\./([a-z0-9_]+\\.c)\"" portable "${fenv_use}")
    file(STRINGS ${FW_SRC_MUSL}/src/math/${CMAKE_MATCH_1} fenv_use REGEX "#include [<\"]fenv.h")
    if(fenv_use)
      list(REMOVE_ITEM fw_musl_sources ${file})
    endif()
  endif()
endforeach()
foreach(file strlen strnlen strcmp strncmp strchr strchrnul strrchr strstr strcpy strncpy stpcpy stpncpy
             strcat strncat strdup strspn strcspn memchr memrchr)
  list(APPEND fw_musl_sources ${FW_SRC_MUSL}/src/string/${file}.c)
endforeach()
foreach(file qsort qsort_nr abs labs llabs bsearch)
  if(EXISTS ${FW_SRC_MUSL}/src/stdlib/${file}.c)
    list(APPEND fw_musl_sources ${FW_SRC_MUSL}/src/stdlib/${file}.c)
  endif()
endforeach()
list(APPEND fw_musl_sources ${FW_SRC_MUSL}/src/prng/rand.c)
# Number parsing and the printf core: strtol and strtod over musl's scanners (intscan, floatscan)
# on a string stream, vfprintf writing into memory through vsnprintf's stream; the long-double
# helpers they call are double ones here. The three standard streams and what a stream without a
# lock or a file needs are ours (musl/stdio-streams.c).
foreach(file stdlib/strtol stdlib/strtod stdlib/atoi stdlib/atol stdlib/atoll stdlib/atof
             internal/intscan internal/floatscan internal/shgetc
             stdio/vfprintf stdio/vsnprintf stdio/snprintf stdio/vsprintf stdio/sprintf stdio/__towrite stdio/fwrite
             stdio/__uflow stdio/__toread
             math/scalbnl math/frexpl math/fmodl math/copysignl math/fabsl)
  list(APPEND fw_musl_sources ${FW_SRC_MUSL}/src/${file}.c)
endforeach()
list(APPEND fw_musl_sources ${fw_libs_config}/musl/stdio-streams.c)
fw_uefi_c_library(fw_uefi_musl SOURCES ${fw_musl_sources}
  INCLUDES ${fw_libs_config}/musl ${FW_SRC_MUSL}/src/internal ${FW_SRC_MUSL}/arch/generic
  DEFINES _BSD_SOURCE _GNU_SOURCE)
target_compile_options(fw_uefi_musl PRIVATE -include ${fw_libs_config}/musl/musl-adapter.h)

# ---- zlib: every part but the gz* file functions; Z_SOLO: callers pass their allocators. ----
file(GLOB fw_zlib_sources ${FW_SRC_ZLIB}/*.c)
list(FILTER fw_zlib_sources EXCLUDE REGEX "/gz[a-z]*\\.c$")
fw_uefi_c_library(fw_uefi_zlib SOURCES ${fw_zlib_sources} PUBLIC_INCLUDES ${FW_SRC_ZLIB} PUBLIC_DEFINES Z_SOLO
  DEPS fw_uefi_musl)

# ---- libpng: its configuration header made by its own scripts from its defaults and ours. ----
set(fw_png_config ${CMAKE_BINARY_DIR}/libs/libpng)
set(fw_png_header ${fw_png_config}/pnglibconf.h)
set(fw_png_inputs ${FW_SRC_PNG}/scripts/pnglibconf.dfa ${FW_SRC_PNG}/pngusr.dfa ${fw_libs_config}/libpng/uefi.dfa)
if(NOT EXISTS ${FW_SRC_PNG}/pngusr.dfa)
  list(REMOVE_ITEM fw_png_inputs ${FW_SRC_PNG}/pngusr.dfa)
endif()
add_custom_command(OUTPUT ${fw_png_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fw_png_config}
  COMMAND awk -f ${FW_SRC_PNG}/scripts/options.awk out=pnglibconf.pre version=search ${FW_SRC_PNG}/pngconf.h
          ${fw_png_inputs} >options.log
  COMMAND awk -f ${FW_SRC_PNG}/scripts/options.awk out=pnglibconf.dfn pnglibconf.pre >>options.log
  COMMAND ${CMAKE_C_COMPILER} -E -I${FW_SRC_PNG} -I. pnglibconf.c >pnglibconf.out
  COMMAND awk -f ${FW_SRC_PNG}/scripts/dfn.awk out=pnglibconf.h pnglibconf.out >>options.log
  DEPENDS ${fw_png_inputs}
  WORKING_DIRECTORY ${fw_png_config}
  COMMENT "Configuring libpng for the UEFI build")
file(MAKE_DIRECTORY ${fw_png_config})
file(WRITE ${fw_png_config}/pnglibconf.c "#include \"pnglibconf.dfn\"\n")
file(GLOB fw_png_sources ${FW_SRC_PNG}/png*.c)
list(FILTER fw_png_sources EXCLUDE REGEX "/pngtest\\.c$")
fw_uefi_c_library(fw_uefi_png SOURCES ${fw_png_sources} ${fw_png_header}
  PUBLIC_INCLUDES ${fw_png_config} ${FW_SRC_PNG} DEPS fw_uefi_zlib)

# ---- FreeType: its own option header less the options of options-off.txt, our module list and
# system interface. ----
set(fw_ft_config ${CMAKE_BINARY_DIR}/libs/freetype)
file(READ ${FW_SRC_FREETYPE}/include/freetype/config/ftoption.h fw_ft_options)
file(STRINGS ${fw_libs_config}/freetype/options-off.txt fw_ft_off)
foreach(option IN LISTS fw_ft_off)
  string(REGEX REPLACE "\n#define ${option}([ \t][^\n]*)?\n" "\n/* #define ${option} (off in the UEFI build) */\n"
         fw_ft_options "${fw_ft_options}")
endforeach()
file(WRITE ${fw_ft_config}/fw-ftoption.h.new "${fw_ft_options}")
file(COPY_FILE ${fw_ft_config}/fw-ftoption.h.new ${fw_ft_config}/fw-ftoption.h ONLY_IF_DIFFERENT)
configure_file(${fw_libs_config}/freetype/ftmodule.h ${fw_ft_config}/fw-ftmodule.h COPYONLY)
set(fw_ft_sources)
foreach(file base/ftbase.c base/ftinit.c base/ftdebug.c base/ftbbox.c base/ftbitmap.c base/ftfstype.c
             base/ftgasp.c base/ftglyph.c base/ftmm.c base/ftstroke.c base/ftsynth.c
             autofit/autofit.c truetype/truetype.c sfnt/sfnt.c smooth/smooth.c)
  list(APPEND fw_ft_sources ${FW_SRC_FREETYPE}/src/${file})
endforeach()
fw_uefi_c_library(fw_uefi_freetype SOURCES ${fw_ft_sources} ${fw_libs_config}/freetype/ftsystem.c
  DEFINES FT2_BUILD_LIBRARY
  PUBLIC_INCLUDES ${fw_ft_config} ${FW_SRC_FREETYPE}/include
  PUBLIC_DEFINES "FT_CONFIG_OPTIONS_H=<fw-ftoption.h>" "FT_CONFIG_MODULES_H=<fw-ftmodule.h>"
  DEPS fw_uefi_musl)

# ---- pixman: the files of its own meson.build, with the SSE2 paths. ----
file(READ ${FW_SRC_PIXMAN}/meson.build fw_pixman_meson)
string(REGEX MATCH "pixman_files = files\\(([^)]*)\\)" fw_pixman_list "${fw_pixman_meson}")
string(REGEX MATCHALL "'[^']+\\.c'" fw_pixman_names "${CMAKE_MATCH_1}")
set(fw_pixman_sources ${FW_SRC_PIXMAN}/pixman-sse2.c)
foreach(name IN LISTS fw_pixman_names)
  string(REPLACE "'" "" name ${name})
  list(APPEND fw_pixman_sources ${FW_SRC_PIXMAN}/${name})
endforeach()
fw_uefi_c_library(fw_uefi_pixman SOURCES ${fw_pixman_sources}
  INCLUDES ${fw_libs_config}/pixman DEFINES HAVE_CONFIG_H
  PUBLIC_INCLUDES ${FW_SRC_PIXMAN} DEPS fw_uefi_musl)
target_compile_options(fw_uefi_pixman PRIVATE -msse2)

# ---- cairo: cairo_sources of its own Makefile.sources (the core and the image surface). ----
file(READ ${FW_SRC_CAIRO}/Makefile.sources fw_cairo_makefile)
string(REGEX MATCH "\ncairo_sources =([^\n]*\\\\\n)*[^\n]*" fw_cairo_list "${fw_cairo_makefile}")
string(REGEX MATCHALL "[a-z0-9-]+\\.c" fw_cairo_names "${fw_cairo_list}")
set(fw_cairo_sources)
foreach(name IN LISTS fw_cairo_names)
  list(APPEND fw_cairo_sources ${FW_SRC_CAIRO}/${name})
endforeach()
fw_uefi_c_library(fw_uefi_cairo SOURCES ${fw_cairo_sources} DEFINES HAVE_CONFIG_H
  INCLUDES ${fw_libs_config}/cairo
  PUBLIC_INCLUDES ${fw_libs_config}/cairo ${FW_SRC_CAIRO} DEPS fw_uefi_pixman)
# cairo's own config.h must win over pixman's: cairo's folder comes first.
target_include_directories(fw_uefi_cairo BEFORE PRIVATE ${fw_libs_config}/cairo)

# ---- nettle: SHA-256 in C. ----
fw_uefi_c_library(fw_uefi_nettle
  SOURCES ${FW_SRC_NETTLE}/sha256.c ${FW_SRC_NETTLE}/sha256-compress.c ${FW_SRC_NETTLE}/write-be32.c
  INCLUDES ${fw_libs_config}/nettle DEFINES HAVE_CONFIG_H
  PUBLIC_INCLUDES ${FW_UEFI_SOURCES_DIR} DEPS fw_uefi_musl)

# What the graphics layer links; and every library, which every product library of the UEFI
# build links (cmake/FwTargets.cmake), so that product code may use them on both builds.
add_library(fw_uefi_graphics INTERFACE)
target_link_libraries(fw_uefi_graphics INTERFACE fw_uefi_cairo fw_uefi_pixman fw_uefi_freetype fw_uefi_png
                      fw_uefi_zlib fw_uefi_musl)
add_library(fw_uefi_libraries INTERFACE)
target_link_libraries(fw_uefi_libraries INTERFACE fw_uefi_graphics fw_uefi_nettle)
