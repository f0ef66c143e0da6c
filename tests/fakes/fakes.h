#pragma once
// Test doubles of the program's two seams: the file system and the terminal.
