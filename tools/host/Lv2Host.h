#pragma once
// The LV2 implementation of quorl-host's plug-in-format interface, through lilv: PLUGIN is an LV2 bundle folder
// (name ending in ".lv2"), whose plug-ins are listed by URI. Parameters are the control input ports in their own
// units (ids are port indices; a port's symbol names it too); the latency comes from the latency port, the
// offline mode from the free-wheeling port where the plug-in has one. Atom and CV ports get silent buffers.

#include "tools/host/PluginFormat.h"

#include <string>

namespace ondrell::host {

std::unique_ptr<PluginLibrary> OpenLv2Library(const std::string& bundlePath, std::string& error);

}  // namespace ondrell::host
