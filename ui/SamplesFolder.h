// Where the sample pictures are: beside the program's folder, or else in the source tree it was built
// from. Empty when neither exists.
#pragma once

#include <QString>

QString SamplesFolder();
