// The simulator's command line: parsing and the usage text.
#include "host/simulator/SimulatorOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host::simulator {

// The literals join into one string, kept in step by hand with the branches of
// ParseSimulatorArguments. The default values it quotes are not set by the parser: without --mode
// the modes field simply stays empty, and without --until untilSeconds stays -1.
std::string SimulatorUsage() {
  return "usage: simulator [options]\n"
         "Boots the emulated board, loads the setup driver and plays the platform's boot manager.\n"
         "\n"
         "  --headless          no window, even when DISPLAY or WAYLAND_DISPLAY is set\n"
         "  --text-setup        run the engine's text-mode setup over the board's forms instead of\n"
         "                      the post manager (Esc on the top page asks to exit without saving;\n"
         "                      F10 is the graphical setup's save key and does nothing here)\n"
         "  --keys LIST         key script, e.g. F2,wait:500,Down,Enter or Ctrl+Alt+Del,Shift+Tab;\n"
         "                      keys: scan names (Up, Down, Left, Right, Home, End, Ins, Del, PgUp,\n"
         "                      PgDn, F1-F24, Esc, Pause, ...), Enter, Tab, Backspace, Space, Comma,\n"
         "                      Plus, CapsLock, NumLock, ScrollLock, U+XXXX or one character, after\n"
         "                      modifiers Shift, Ctrl, Alt, Logo, Menu, SysRq (L/R forms too)\n"
         "  --pointer LIST      pointer script, e.g. move:512,384,click:left,wait:100; steps:\n"
         "                      move:X,Y press:B release:B click:B wheel:up|down|N wait:MS\n"
         "                      (B is left, right or middle)\n"
         "  --screenshot PATH   write a PNG of the screen when the run ends\n"
         "  --text-grid PATH    write the text console's rows when the run ends: each row's text and\n"
         "                      '|', then a line \"--\" and each row's attributes in hex, two digits a cell\n"
         "  --text-frames DIR   write DIR/grid-NNNNN.txt (as --text-grid) whenever the text console\n"
         "                      shows something new\n"
         "  --frames DIR        headless: write DIR/frame-NNNNN.png whenever the screen changed\n"
         "                      (at most one every 100 ms of virtual time)\n"
         "  --nvram PATH        variable store file (a fresh store when the file is absent; a\n"
         "                      damaged one is kept as PATH.bad or PATH.bad.N, never overwritten)\n"
         "  --usb DIR           attach a USB drive (may repeat): a host folder is served as its file\n"
         "                      system, a file as its disk image (GPT, MBR or a bare FAT volume)\n"
         "  --net NS[:IF]       attach a network interface (may repeat): interface IF (default\n"
         "                      eth0) of network namespace NS; a namespace that does not exist is\n"
         "                      made with a veth pair whose other end, 198.18.0.1/24, is in NS-peer\n"
         "                      (run servers there), and both are removed when the run ends\n"
         "  --mode WxH[,WxH...] graphics modes of the board, in mode-number order\n"
         "                      (default 800x600,1024x600,1024x768,1280x1024,1920x1080)\n"
         "  --until SECONDS     stop after that much virtual time; without it a headless run stops\n"
         "                      once the scripts are played out and the driver waits in a setup\n"
         "                      session, a windowed run when the window is closed\n"
         "  --log PATH          write the board's debug and status-code text to PATH\n"
         "  --help              this text\n"
         "\n"
         "A run without --keys and --pointer starts with a test driver that shows the board's forms\n"
         "through the setup driver's SendForm and leaves them again (Esc, then Enter).\n"
         "A headless run keeps a virtual clock; a windowed run follows real time. In the window the\n"
         "keyboard and the mouse feed the board's console input and pointer. A reset (ResetSystem,\n"
         "or Ctrl+Alt+Del on the boot manager's screen) boots the board again with the same variable\n"
         "store, and the scripts go on; a shutdown ends the run. The time limit counts every boot.\n"
         "\n"
         "Exit codes: 0 done, 2 bad command line or script, 3 option not built yet, 4 board failure.\n";
}

// Walks the arguments once from left to right and stops at the first bad one, so after a false
// return the options hold whatever was parsed before it and should not be used. A repeated
// single-value option overwrites the earlier value, while --usb and --net add to their lists.
// Scripts, mode lists and paths are stored as typed, without being checked here. The error text is
// written only on failure.
bool ParseSimulatorArguments(const std::vector<std::string> &arguments, SimulatorOptions *options,
                             std::string *error) {
  *options = SimulatorOptions{};
  // The index also moves inside the value lambda, so an option with a value uses up two arguments
  // per pass.
  for (size_t i = 0; i < arguments.size(); i++) {
    const std::string &name = arguments[i];
    // Takes the argument after the current option and steps past it, since i is captured by
    // reference. It does not look at what it takes: "--keys --headless" stores "--headless" as the
    // key script and leaves the headless flag off.
    auto value = [&](std::string *out) {
      // Written as i + 1 so that an option at the very end of the list is reported instead of
      // reading past the vector.
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return false;
      }
      *out = arguments[++i];
      return true;
    };
    if (name == "--help" || name == "-h") {
      // Parsing goes on after this, so "--help --bogus" still fails on the unknown option.
      options->help = true;
    } else if (name == "--headless") {
      options->headless = true;
    } else if (name == "--text-setup") {
      options->textSetup = true;
    } else if (name == "--text-grid") {
      if (!value(&options->textGrid)) return false;
    } else if (name == "--text-frames") {
      if (!value(&options->textFrames)) return false;
    } else if (name == "--keys") {
      if (!value(&options->keys)) return false;
    } else if (name == "--pointer") {
      if (!value(&options->pointer)) return false;
    } else if (name == "--screenshot") {
      if (!value(&options->screenshot)) return false;
    } else if (name == "--frames") {
      if (!value(&options->frames)) return false;
    } else if (name == "--nvram") {
      if (!value(&options->nvram)) return false;
    } else if (name == "--usb") {
      std::string folder;
      if (!value(&folder)) return false;
      // Kept in command-line order, with duplicates left in.
      options->usb.push_back(folder);
    } else if (name == "--net") {
      std::string nic;
      if (!value(&nic)) return false;
      // Rejects a missing namespace and any slash: "lab" and "lab:eth1" pass, ":eth1" and "a/b" do
      // not. The text is stored whole, without being split at the colon.
      if (nic.empty() || nic[0] == ':' || nic.find('/') != std::string::npos) {
        *error = "--net: expected NAMESPACE[:INTERFACE], got '" + nic + "'";
        return false;
      }
      options->net.push_back(nic);
    } else if (name == "--mode") {
      if (!value(&options->modes)) return false;
    } else if (name == "--log") {
      if (!value(&options->log)) return false;
    } else if (name == "--until") {
      std::string text;
      if (!value(&text)) return false;
      char *end = nullptr;
      // strtod sets errno on a range error but does not clear it on success, so a stale value
      // would make a good number fail.
      errno = 0;
      double seconds = std::strtod(text.c_str(), &end);
      // Each test catches something the others let through. Empty text converts nothing yet leaves
      // end on the terminator; "10s" stops at the s; "1e999" overflows and sets errno; "nan"
      // parses without an error and compares false against both limits, so only isfinite stops it.
      // "2.5" and "1e6" are accepted.
      if (text.empty() || *end != 0 || errno != 0 || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
        *error = "--until takes a number of seconds from 0 to 1000000, not \"" + text + "\"";
        return false;
      }
      // Stored only once checked. Negative numbers are refused above because a value below zero
      // means that no limit was given, which keeps an explicit 0 distinct from the default of -1.
      options->untilSeconds = seconds;
    } else {
      *error = "unknown option \"" + name + "\" (see --help)";
      return false;
    }
  }
  // Also reached with no arguments at all, which leaves every option at its default.
  return true;
}

}  // namespace host::simulator
