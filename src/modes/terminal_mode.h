// Terminal mode: a raw terminal on the reader's line, every byte shown both ways.
#pragma once

void TerminalMode();
