// Choosing among the pages drawn ahead.
#include "viewer/pages_ahead.h"

#include <algorithm>

namespace viewer {

const PageAhead* PagesAhead::find(WindowAt at) const {
  for (const PageAhead& page : pages_) {
    if (page.whole && page.at == at) {
      return &page;
    }
  }
  return nullptr;
}

PageAhead& PagesAhead::place_for(WindowAt at, const std::vector<WindowAt>& wanted) {
  const auto holds_other = [&](const PageAhead& page) {
    return page.whole && page.at != at &&
           std::find(wanted.begin(), wanted.end(), page.at) != wanted.end();
  };
  for (PageAhead& page : pages_) {
    if (!holds_other(page)) {
      return page;
    }
  }
  return pages_.front();  // more wanted than there are pages: any will do
}

}  // namespace viewer
