#pragma once
// Reads QR codes back from a drawn image with zbar, so a test checks what a phone's camera would see.
#include <QImage>

#include <string>
#include <vector>

namespace tovi::app::testing {

// Every QR symbol zbar finds in the image, as its raw bytes (no guessed legacy text encoding).
std::vector<std::string> decodeQr(const QImage& image);

} // namespace tovi::app::testing
