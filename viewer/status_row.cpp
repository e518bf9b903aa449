// The status row padded or cut to 80 columns.
#include "viewer/status_row.h"

namespace viewer {

std::string status_row(std::string_view left) {
  std::string row(left);
  const std::size_t room = kStatusRowChars - kStatusText.size();
  if (row.size() < room) {
    row.append(room - row.size(), ' ');
  }
  row.append(kStatusText);
  if (row.size() > kStatusRowChars) {
    row.resize(kStatusRowChars);
  }
  return row;
}

}  // namespace viewer
