// SPDX-License-Identifier: MIT
// Edit boxes that show their number whole: the generation counter can grow to 19 digits, more than the
// form's box holds.
#pragma once

class QLineEdit;
class QString;

// Sets `edit`'s text. The box keeps the geometry the form gave it while the text fits; a text that would
// be cut widens the box about its centre, within its parent, and a shorter one brings the form's
// geometry back.
void SetTextWhole(QLineEdit& edit, const QString& text);
