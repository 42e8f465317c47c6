#pragma once

/// Terminal columns a character takes: 2 for wide East Asian characters, 0
/// for combining marks and other zero-width characters, else 1. Control
/// codes count 1: the screen shows them as "?". The same whatever the host's
/// locale.
int CharacterColumns(char32_t ch);
