/*
 * Records the progress maximum, then runs the test's hook and may throw, so a test can fault the
 * view mid-refresh.
 */
#include "support/RecordingRefreshView.h"

#include <stdexcept>

namespace pelorix::test
{

void RecordingRefreshView::setProgressMaximum(int maximum)
{
    progressMax = maximum;
    if (onMaximum)
        onMaximum();
    if (throwOnMaximum)
        throw std::runtime_error("view fault");
}

} // namespace pelorix::test
