// SPDX-License-Identifier: GPL-3.0-or-later
// Message look-up: every user-visible text is named by a message id ("ids_area_name" or a
// number) and translated into the current language.  An id that the catalogue lacks is
// returned unchanged, so a missing translation shows the id.
#pragma once

#include <string>
#include <string_view>

namespace cvx {

// The text of `id` in the current language, or `id` itself when the catalogue lacks it.
// Thread-safe for readers; may be called from worker threads.
std::string Translate(std::string_view id);

// Translate of the decimal text of `n`.
std::string TranslateNumber(long long n);

}  // namespace cvx
