// Whether memory is in the process's resident set: for tests of blocks that
// are faulted in as they are mapped, or left to fault in page by page.
#pragma once

// Whether the page holding p is in memory.
bool Resident_isPage(const void* p);
