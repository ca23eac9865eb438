// SPDX-License-Identifier: MIT
// The check that a command's outputs are none of the files it reads: an output that is its own input
// would be replaced under its reader, and the input lost.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Throws EPlatformError "Cannot write "OUTPUT": it is WHAT, which would be lost" when one of `outputs`
// is the same file as one of `inputs` (each a file name and what it is to the command, e.g. "the
// survey's picture"). Only a file that exists can be one, so a file's identity (device and inode,
// through any link) decides.
void RefuseOwnInputs(const QStringList& outputs, const std::vector<std::pair<QString, QString>>& inputs);
