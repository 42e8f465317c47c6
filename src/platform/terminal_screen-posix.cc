#include "platform/screen.h"

std::unique_ptr<Screen> MakeHostScreen(FILE* plainStream) { return MakePlainScreen(plainStream); }
