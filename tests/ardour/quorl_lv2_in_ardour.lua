-- Drives Quorl EQ (LV2) in Ardour's headless Lua session with the "None (Dummy)" backend. Prints one line per fact
-- for ArdourTest.cpp to check:
--   NAME <index> <name Ardour shows>
--   RANGE <index> <lower> <upper> <enumeration 0/1> <toggled 0/1>
--   CONTROL <index> <entry set through the control> <value Ardour keeps for the plug-in's port>
--   RECALLED <index> <value of the port after the session was loaded again>
--   DONE
-- The port values are what Ardour saves in the session and hands the plug-in's ports: an LV2 plug-in's whole state.
-- Arguments: "create" or "recall", session folder, session name, plug-in URI. "create" makes the session, checks
-- names, ranges and controls, and saves it with a setting of its own; "recall", run in a new process, loads it.
io.stdout:setvbuf("no")

local mode, folder, name, uri = arg[1], arg[2], arg[3], arg[4]
local stepped = { [0] = 6, [1] = 4, [3] = 6, [5] = 7 }
-- The setting saved: each selector at its second-to-last entry, two levels and the oversampling switch.
local saved = { [0] = 4, [1] = 2, [3] = 4, [5] = 5, [4] = -7.5, [8] = 4.5, [9] = 1 }

-- The port values Ardour saves for the plug-in, by parameter index.
local function plugin_values()
  Session:save_state("", false, false, false, false, false)
  local file = assert(io.open(folder .. "/" .. name .. ".ardour"))
  local xml = file:read("a")
  file:close()
  local ports = {}
  for symbol, v in xml:gmatch('<Port symbol="([%w_]+)" value="([^"]*)"/>') do ports[symbol] = tonumber(v) end
  local values = {}
  for i, symbol in xml:gmatch('<Controllable [^>]*parameter="(%d+)" symbol="([%w_]+)"/>') do
    values[tonumber(i)] = ports[symbol]
  end
  return values
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
if mode == "create" then
  assert(create_session(folder, name, 48000), "cannot create the session")
  local tracks = Session:new_audio_track(2, 2, nil, 1, "EQ", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
  assert(not proc:isnil(), "Ardour did not load Quorl EQ")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
  local plugin = proc:to_insert():plugin(0)
  print("PLUGIN " .. proc:display_name())
  for i = 0, 9 do
    local _, _, desc = ARDOUR.LuaAPI.plugin_automation(proc, i)
    print(string.format("NAME %d %s", i, plugin:parameter_label(i)))
    print(string.format("RANGE %d %g %g %d %d", i, desc.lower, desc.upper, desc.enumeration and 1 or 0,
                        desc.toggled and 1 or 0))
  end
  -- Every entry through the control, as the generic editor and the mixer strip set it.
  for i, n in pairs(stepped) do
    for k = 0, n - 1 do
      ARDOUR.LuaAPI.set_processor_param(proc, i, k)
      print(string.format("CONTROL %d %d %g", i, k, plugin_values()[i]))
    end
  end
  for i, v in pairs(saved) do ARDOUR.LuaAPI.set_processor_param(proc, i, v) end
  plugin_values()
  close_session()
  print("DONE")
else
  assert(load_session(folder, name), "cannot load the session")
  local values = plugin_values()
  for i = 0, 9 do print(string.format("RECALLED %d %g", i, values[i])) end
  close_session()
  print("DONE")
end
