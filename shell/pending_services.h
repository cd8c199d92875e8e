#pragma once

// Services the start-up sequence calls whose subsystems have not landed yet. Each does nothing
// and reports nothing; it is replaced by the real service when that subsystem lands, without
// changing the start-up order that calls it.

#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

} // namespace corvane
