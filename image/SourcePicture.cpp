#include "SourcePicture.h"
// Placeholder until the copy lands.
TBitmap SourceBitmap;
void LoadWorldFromBitmap(const TBitmap&, TWorld&) {}
