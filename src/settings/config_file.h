// The configuration file "QUILLMAR.CFG": one line of 23 fixed columns ended by CR LF.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/short_string.h"

constexpr const char* kConfigFileName = "QUILLMAR.CFG";

// "Number of columns a to b": leading blanks skipped, then an optionally signed decimal number
// or a "$" hexadecimal number up to the last character; anything else reads as 0.
int32_t ConvertConfigNumber(std::string_view field);
// Takes the fields of one line into InterfaceSettings, currentAddress and terminalAddress.
void ApplyConfigLine(std::string_view line);
// The 23 columns of the current settings.
ShortString FormatConfigLine();

void LoadSettings();
// Reads the settings from the file `name` as LoadSettings reads QUILLMAR.CFG, without ending the
// program: 0 when read; when the file cannot be opened (missing, or no regular file) 0 with
// `found` false and the settings left alone; otherwise the I/O error number.
int ReadSettingsFile(const char* name, bool& found);
void SaveSettings();
