# Cross build of product code as PE32+ UEFI images: clang for the x86-64 Windows target
# (the Microsoft x64 calling convention and COFF objects), freestanding, linked by lld-link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FW_UEFI ON CACHE BOOL "Cross build for UEFI" FORCE)

find_program(FW_CLANG NAMES clang clang-14 REQUIRED)
find_program(FW_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(FW_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(FW_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)

set(CMAKE_C_COMPILER ${FW_CLANG})
set(CMAKE_CXX_COMPILER ${FW_CLANGXX})
set(CMAKE_AR ${FW_LLVM_AR} CACHE FILEPATH "" FORCE)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The header-only pieces of the C++ library that product code may use (type_traits, utility,
# placement new, algorithm on arrays) come from libstdc++'s headers; nothing of its library is
# linked.
execute_process(COMMAND ${FW_CLANGXX} -dumpversion OUTPUT_VARIABLE _clang_version)
file(GLOB _libstdcxx_dirs /usr/include/c++/*)
list(SORT _libstdcxx_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _libstdcxx_dirs 0 FW_LIBSTDCXX_DIR)
get_filename_component(_gcc_version ${FW_LIBSTDCXX_DIR} NAME)

# The C library of the UEFI build is platform/Runtime's: its headers come before any other.
get_filename_component(_runtime_include ${CMAKE_CURRENT_LIST_DIR}/../platform/Runtime/include ABSOLUTE)
set(_flags "--target=x86_64-unknown-windows -isystem ${_runtime_include} -ffreestanding -fshort-wchar -mno-red-zone -fno-stack-protector -mno-stack-arg-probe -fno-builtin-printf \
-D__STRICT_ANSI__ -DFW_UEFI_BUILD=1")
set(CMAKE_C_FLAGS_INIT "${_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc++ \
-isystem ${FW_LIBSTDCXX_DIR} -isystem /usr/include/x86_64-linux-gnu/c++/${_gcc_version} \
-idirafter /usr/include -idirafter /usr/include/x86_64-linux-gnu")

set(CMAKE_C_LINK_EXECUTABLE
    "${FW_LLD_LINK} /nologo /nodefaultlib /machine:x64 <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE ${CMAKE_C_LINK_EXECUTABLE})
