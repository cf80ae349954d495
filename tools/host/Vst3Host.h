#pragma once
// The VST 3 implementation of quorl-host's plug-in-format interface: loads a module (a .vst3 bundle folder, or the
// binary inside one) through its entry points and factory, makes the first "Audio Module Class" object with its
// controller (the same object, or the one its controller class ID names), and drives it through the interface's
// call sequence: set-up, bus arrangement, activation, processing with parameter-change queues, state and
// restarts. The host application it offers answers a run loop on Linux, serviced by PumpMainThread. Parameters are
// seen normalised, as every VST 3 host sees them.

#include "tools/host/PluginFormat.h"

#include <string>

namespace ondrell::host {

std::unique_ptr<PluginLibrary> OpenVst3Library(const std::string& path, std::string& error);

}  // namespace ondrell::host
