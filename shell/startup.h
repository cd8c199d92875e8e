#pragma once

namespace corvane {
int runCorvane(int argc, char **argv);
}
