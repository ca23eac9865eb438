// SPDX-License-Identifier: MIT
// The decoders behind ReadPicture (PictureFile.h): the checked BMP path and Qt's readers for the rest.
#pragma once

#include "BmpHeader.h"
#include "PictureFile.h"

#include <QByteArray>
#include <QImageReader>

// Qt's reader limit is process-wide: set for one read, then put back.
class TReaderLimit {
public:
    explicit TReaderLimit(int mib) : saved_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(mib);
    }
    ~TReaderLimit() { QImageReader::setAllocationLimit(saved_); }
    TReaderLimit(const TReaderLimit&) = delete;
    TReaderLimit& operator=(const TReaderLimit&) = delete;

private:
    int saved_;
};

// `region` of the BMP in `bytes` (the whole picture when empty), whose header ReadBmpHeader accepted.
// 16, 24 and 32-bit pixels are decoded here from the checked bytes into 24-bit rows (only the rows and
// columns of the region); the others by Qt's BMP reader. Throws EPlatformError PictureNotValid.
QImage DecodeBmp(QByteArray bytes, const TBmpHeader& header, const QRect& region);
