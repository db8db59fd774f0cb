// The simulator's command line.
#pragma once

#include <string>
#include <vector>

namespace host::simulator {

struct SimulatorOptions {
  bool help = false;
  bool headless = false;           // No window even when a display exists.
  std::string keys;                // Key script.
  std::string pointer;             // Pointer script.
  std::string screenshot;          // PNG of the screen when the run ends.
  std::string frames;              // Folder for PNG frames of a headless run.
  std::string nvram;               // Variable store file.
  std::vector<std::string> usb;    // Host folders served as USB drives.
  std::vector<std::string> net;    // Network interfaces, "NAMESPACE[:INTERFACE]".
  std::string modes;               // Graphics mode list, "WxH,WxH".
  double untilSeconds = -1;        // Stop after this much virtual time; < 0: see the usage text.
  std::string log;                 // Debug and status-code text.
  bool textSetup = false;          // Run the engine's text-mode setup over the board's forms.
  std::string textGrid;            // The text console's cells and attributes when the run ends.
  std::string textFrames;          // Folder for the text console's grids whenever they change.
};

// Parses the arguments after the program name. False with `error` set on a bad command line.
bool ParseSimulatorArguments(const std::vector<std::string> &arguments, SimulatorOptions *options,
                             std::string *error);

std::string SimulatorUsage();

}  // namespace host::simulator
