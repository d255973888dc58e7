-- The dissector of the console's pcapng captures (quillmar --pcapng FILE).
--
-- Every packet of such a capture is an exported PDU (link type 252) that names this dissector,
-- "quillmar". Its data is a header of 8 bytes, big-endian:
--
--   0  version      1
--   1  direction    0 TX, 1 RX, 2 none (an event)
--   2  kind         0 POLL, 1 CMD, 2 ACK, 3 TEXT, 4 DATA, 5 EMPTY, 6 REPLY, 7 ECHO, 8 EVENT
--   3  address      0-254, or 0xFF: none (address 255 when flag 0x08 is set)
--   4  flags        0x01 cut at 255 bytes, 0x02 collision, 0x04 without its ETX,
--                   0x08 the address byte 0xFF is address 255
--   5  reply time   24 bits, microseconds; 0xFFFFFF: none
--
-- then the frame's bytes as they went over the line, or the event's text (UTF-8).
--
-- Installed as /usr/lib/x86_64-linux-gnu/wireshark/plugins/quillmar.lua, where Wireshark and
-- tshark load it by themselves; elsewhere: tshark -X lua_script:quillmar.lua -r FILE.
--
-- Copyright the Quillmarch console developers. Licensed under the MIT licence.

local quillmar = Proto("quillmar", "Quillmarch reader line")

local HEADER_SIZE = 8
local KINDS = {[0] = "POLL", "CMD", "ACK", "TEXT", "DATA", "EMPTY", "REPLY", "ECHO", "EVENT"}
local KIND_EVENT = 8
local DIRECTIONS = {[0] = "TX", [1] = "RX"}
local FLAG_CUT, FLAG_COLLISION, FLAG_NO_ETX, FLAG_ADDRESS_255 = 0x01, 0x02, 0x04, 0x08
local NO_ADDRESS, NO_REPLY_TIME = 0xFF, 0xFFFFFF
local ADDRESS_BIT, STX, ETX = 0x80, 0x02, 0x03

local f = {
  version = ProtoField.uint8("quillmar.version", "Version"),
  dir = ProtoField.string("quillmar.dir", "Direction"),
  kind = ProtoField.string("quillmar.kind", "Kind"),
  addr = ProtoField.uint8("quillmar.addr", "Address"),
  flags = ProtoField.uint8("quillmar.flags", "Flags", base.HEX),
  cut = ProtoField.bool("quillmar.flags.cut", "Cut at 255 bytes", 8, nil, FLAG_CUT),
  collision = ProtoField.bool("quillmar.flags.collision", "Collision", 8, nil, FLAG_COLLISION),
  no_etx = ProtoField.bool("quillmar.flags.no_etx", "Without its ETX", 8, nil, FLAG_NO_ETX),
  reply_ms = ProtoField.double("quillmar.reply_ms", "Reply time (ms)"),
  event = ProtoField.string("quillmar.event", "Event"),
  frame = ProtoField.bytes("quillmar.frame", "Frame", base.SPACE),
  address_byte = ProtoField.uint8("quillmar.address_byte", "Address byte", base.HEX),
  stx = ProtoField.uint8("quillmar.stx", "STX", base.HEX),
  command = ProtoField.bytes("quillmar.command", "Command", base.SPACE),
  payload = ProtoField.bytes("quillmar.payload", "Payload", base.SPACE),
  etx = ProtoField.uint8("quillmar.etx", "ETX", base.HEX),
  ack = ProtoField.uint8("quillmar.ack", "ACK", base.HEX),
  reply_byte = ProtoField.uint8("quillmar.reply_byte", "Reply byte", base.HEX),
  text = ProtoField.bytes("quillmar.text", "Text", base.SPACE),
}
quillmar.fields = {
  f.version, f.dir, f.kind, f.addr, f.flags, f.cut, f.collision, f.no_etx, f.reply_ms, f.event,
  f.frame, f.address_byte, f.stx, f.command, f.payload, f.etx, f.ack, f.reply_byte, f.text,
}

local e = {
  cut = ProtoExpert.new("quillmar.expert.cut", "Cut at 255 bytes", expert.group.MALFORMED,
    expert.severity.WARN),
  no_etx = ProtoExpert.new("quillmar.expert.no_etx", "Frame without its ETX",
    expert.group.MALFORMED, expert.severity.WARN),
  collision = ProtoExpert.new("quillmar.expert.collision", "Collision on the line",
    expert.group.SEQUENCE, expert.severity.WARN),
  short = ProtoExpert.new("quillmar.expert.short", "Packet shorter than its header",
    expert.group.MALFORMED, expert.severity.ERROR),
  version = ProtoExpert.new("quillmar.expert.version", "Unknown header version",
    expert.group.PROTOCOL, expert.severity.WARN),
}
quillmar.experts = {e.cut, e.no_etx, e.collision, e.short, e.version}

-- The frame's parts: the address byte, STX, the command (sent) or payload (received) and ETX of
-- the addressed form; an ACK, a reply byte, or plain text.
local function add_parts(tree, data, kind, tx)
  local n = data:len()
  if n == 0 then return end
  if kind == "ACK" and n == 1 then
    tree:add(f.ack, data(0, 1))
    return
  end
  if kind == "REPLY" and n == 1 then
    tree:add(f.reply_byte, data(0, 1))
    return
  end
  local at = 0
  if data(0, 1):uint() >= ADDRESS_BIT then
    tree:add(f.address_byte, data(0, 1))
    at = 1
    if n > 1 and data(1, 1):uint() == STX then
      tree:add(f.stx, data(1, 1))
      at = 2
    end
  end
  if at == 0 then
    tree:add(f.text, data(0, n))
    return
  end
  local last = n
  if at == 2 and n > at and data(n - 1, 1):uint() == ETX then last = n - 1 end
  if last > at then tree:add(tx and f.command or f.payload, data(at, last - at)) end
  if last < n then tree:add(f.etx, data(n - 1, 1)) end
end

function quillmar.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "QUILLMAR"
  local root = tree:add(quillmar, tvb())
  if tvb:len() < HEADER_SIZE then
    root:add_proto_expert_info(e.short)
    return
  end
  local version = tvb(0, 1)
  local vitem = root:add(f.version, version)
  if version:uint() ~= 1 then vitem:add_proto_expert_info(e.version) end

  local direction = DIRECTIONS[tvb(1, 1):uint()]
  if direction then root:add(f.dir, tvb(1, 1), direction) end
  local kind = KINDS[tvb(2, 1):uint()] or string.format("0x%02X", tvb(2, 1):uint())
  root:add(f.kind, tvb(2, 1), kind)
  local flags = tvb(4, 1):uint()
  local address = tvb(3, 1):uint()
  local has_address = address ~= NO_ADDRESS or bit.band(flags, FLAG_ADDRESS_255) ~= 0
  if has_address then root:add(f.addr, tvb(3, 1)) end

  local ftree = root:add(f.flags, tvb(4, 1))
  ftree:add(f.cut, tvb(4, 1))
  ftree:add(f.collision, tvb(4, 1))
  ftree:add(f.no_etx, tvb(4, 1))

  local reply = tvb(5, 3):uint()
  if reply ~= NO_REPLY_TIME then root:add(f.reply_ms, tvb(5, 3), reply / 1000) end

  local rest = tvb:len() - HEADER_SIZE
  local info
  if tvb(2, 1):uint() == KIND_EVENT then
    local text = rest > 0 and tvb(HEADER_SIZE, rest):string(ENC_UTF_8) or ""
    root:add(f.event, rest > 0 and tvb(HEADER_SIZE, rest) or tvb(2, 1), text)
    info = "EVENT " .. text
  else
    info = (direction or "-") .. " " .. kind
    if has_address then info = info .. string.format(" a=%03d", address) end
    if rest > 0 then
      local data = tvb(HEADER_SIZE, rest)
      local item = root:add(f.frame, data)
      -- An echo is what was sent, come back.
      add_parts(item, data:tvb(), kind, direction == "TX" or kind == "ECHO")
      info = info .. " " .. data:bytes():tohex(false, " ")
    end
    if reply ~= NO_REPLY_TIME then info = info .. string.format(" (%.3f ms)", reply / 1000) end
  end
  if bit.band(flags, FLAG_CUT) ~= 0 then
    root:add_proto_expert_info(e.cut, direction == "TX" and "Frame cut at 255 bytes" or
      "Reply cut at 255 bytes")
  end
  if bit.band(flags, FLAG_NO_ETX) ~= 0 then
    root:add_proto_expert_info(e.no_etx, kind .. " frame without its ETX")
  end
  if bit.band(flags, FLAG_COLLISION) ~= 0 then root:add_proto_expert_info(e.collision) end
  pinfo.cols.info = info
end
