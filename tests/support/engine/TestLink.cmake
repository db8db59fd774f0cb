# Included by the test folders that link the engine (include it, do not add it as a folder).
# Test support of the engine and its seams: the engine's state reset, registered with the
# emulated core, and recording fakes of the screens, boot and update seams.
#
# FW_ENGINE_TEST_LINK links the engine with all three fakes; FW_BOOT_TEST_LINK links the real
# boot library with the engine and the screens and update fakes. The engine and the libraries
# of its seams name each other, so each list is one rescanned link group.
set(FW_ENGINE_TEST_LINK
  fw_engine_state_registrar
  "$<LINK_GROUP:RESCAN,fw_engine,fw_fake_boot,fw_fake_screens,fw_fake_update,fw_seam_fake_log>"
  fw_platform)
set(FW_BOOT_TEST_LINK
  fw_engine_state_registrar
  "$<LINK_GROUP:RESCAN,fw_boot,fw_engine,fw_fake_screens,fw_fake_update,fw_seam_fake_log>"
  fw_screens  # The storage services the boot-option names call; the fakes above win for the rest.
  fw_platform)
set(FW_PRODUCT_TEST_LINK
  fw_engine_state_registrar
  "$<LINK_GROUP:RESCAN,fw_engine,fw_screens,fw_boot,fw_update,fw_gui_widgets,fw_gui_layout,fw_gui_dialogs,fw_gui_controls,fw_gui_text,fw_gui_core>"
  fw_platform)

include_guard(GLOBAL)
set(dir ${PROJECT_SOURCE_DIR}/tests/support/engine)
add_library(fw_engine_state_registrar OBJECT ${dir}/EngineStateRegistrar.cpp)
target_include_directories(fw_engine_state_registrar PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fw_engine_state_registrar PRIVATE ${FW_HOST_FLAGS})

foreach(fake seam_fake_log:SeamFakeLog fake_boot:BootSeamFake fake_screens:ScreensSeamFake
        fake_update:UpdateSeamFake)
  string(REPLACE ":" ";" parts ${fake})
  list(GET parts 0 target)
  list(GET parts 1 source)
  add_library(fw_${target} STATIC ${dir}/${source}.cpp)
  target_include_directories(fw_${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fw_${target} PRIVATE ${FW_HOST_FLAGS})
endforeach()
# The busy mask in its own object: a program that links the toolkit's edit box uses that one.
target_sources(fw_fake_screens PRIVATE ${dir}/GuiBusyFlagsFake.cpp)
