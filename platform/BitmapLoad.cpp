#include "Bitmap.h"
#include "Exception.h"

// Placeholder until the BMP reader lands.
void TBitmap::LoadFromFile(const std::string&) {
    throw EPlatformError("Bitmap image is not valid");
}
