// SPDX-License-Identifier: MIT
// Where the sample pictures are, for the open dialog's first folder. Found from where the program is
// first, then in the data folders; never through a path of the machine the program was built on.
#pragma once

#include <QString>
#include <QStringList>

// The first folder of these that exists, for the program in `programFolder`:
//   programFolder/../share/chromata/samples  installed, under whatever prefix (/usr, ~/.local, ...)
//   programFolder/samples                    the build folder, where the build copies them
//   FOLDER/chromata/samples                  for each of `dataFolders`, in order
// Empty when none exists.
QString SamplesFolder(const QString& programFolder, const QStringList& dataFolders);

// The same for this program and this user's data folders (XDG_DATA_HOME, then XDG_DATA_DIRS).
QString SamplesFolder();
