# Included by the test folders that link the GUI core (include it, do not add it as a folder):
# the GUI's state reset, registered with the emulated core, then the engine with its seam fakes.
include(${PROJECT_SOURCE_DIR}/tests/support/engine/TestLink.cmake)
set(FW_GUI_TEST_LINK fw_gui_state_registrar fw_gui_core fw_gui_gfx ${FW_ENGINE_TEST_LINK})

include_guard(GLOBAL)
add_library(fw_gui_state_registrar OBJECT ${PROJECT_SOURCE_DIR}/tests/support/gui/GuiStateRegistrar.cpp)
target_include_directories(fw_gui_state_registrar PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fw_gui_state_registrar PRIVATE ${FW_HOST_FLAGS})
