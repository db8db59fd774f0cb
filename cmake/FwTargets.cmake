# Helpers that give every target of the project the same rules.
#
#   fw_product_library(NAME SOURCES... [DEPS ...])
#       Product code: firmware rules (no exceptions, no RTTI, warnings are errors).
#   fw_host_library(NAME SOURCES... [DEPS ...])
#       Code of the emulated board and the tools: the whole standard library is allowed.
#   fw_test(NAME SOURCES... [DEPS ...])
#       A GoogleTest program registered with CTest, one CTest entry per test case.

set(FW_PRODUCT_FLAGS
  -fno-exceptions -fno-rtti
  -Wall -Wextra -Werror
  -Wno-unused-parameter -Wno-missing-field-initializers
  -fno-strict-aliasing -fshort-wchar
)
set(FW_HOST_FLAGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 at -O3 (the Release build type) reports out-of-bounds copies on paths its own inlining
# of std::vector and std::string made up and that cannot run (its bugs 105329, 105651, 106199):
# those checks are left out there; every other build type keeps them as errors.
set(fw_gcc12_o3 "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>")
foreach(check array-bounds stringop-overflow stringop-overread restrict)
  list(APPEND FW_PRODUCT_FLAGS "$<${fw_gcc12_o3}:-Wno-${check}>")
  list(APPEND FW_HOST_FLAGS "$<${fw_gcc12_o3}:-Wno-${check}>")
endforeach()

function(fw_product_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  # The driver image links every product library (driver/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY FW_PRODUCT_LIBRARIES ${name})
  if(FW_UEFI AND TARGET fw_uefi_libraries)
    # In the UEFI build, product code reaches the cross-built libraries (cmake/UefiLibraries.cmake),
    # never the host's headers.
    target_link_libraries(${name} PUBLIC fw_uefi_libraries)
  endif()
  target_compile_options(${name} PRIVATE ${FW_PRODUCT_FLAGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(fw_host_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FW_HOST_FLAGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# fw_uefi_image(NAME SUBSYSTEM application|boot_service_driver ENTRY SYMBOL SOURCES ... DEPS ...)
#     A PE32+ UEFI image, in the cross build only.
function(fw_uefi_image name)
  cmake_parse_arguments(ARG "" "SUBSYSTEM;ENTRY" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${FW_PRODUCT_FLAGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} fw_uefi_runtime)
  if(ARG_SUBSYSTEM STREQUAL "boot_service_driver")
    set(subsystem efi_boot_service_driver)
  else()
    set(subsystem efi_application)
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX .efi LINK_FLAGS
    "/subsystem:${subsystem} /entry:${ARG_ENTRY} /opt:ref /debug:none")
endfunction()

if(FW_UEFI)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

function(fw_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${FW_HOST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} fw_test_main GTest::gtest GTest::gmock)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()
