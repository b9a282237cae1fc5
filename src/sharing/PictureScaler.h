#pragma once

// Decoding and encoding pictures needs an image codec, which lives in Qt Gui; the libraries below
// the user interface do without it and ask this interface instead. The program and vqnotes-cli
// pass the Qt implementation (app/QtPictureScaler.h); tests may pass a fake.

#include <QByteArray>

class IPictureScaler {
public:
    virtual ~IPictureScaler() = default;
    // The picture in AImage (any format the codec reads) scaled to fit ASize x ASize pixels with
    // its proportions kept, centred on a transparent square of exactly that size, as PNG bytes.
    // Empty when AImage is no picture the codec reads.
    virtual QByteArray SquarePng(const QByteArray& AImage, int ASize) = 0;
};

// The width and height written in the header of PNG bytes; false when the bytes are no PNG.
bool VqPngSize(const QByteArray& APng, int& AWidth, int& AHeight);
