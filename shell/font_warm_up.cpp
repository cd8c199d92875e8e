#include "shell/font_warm_up.h"

#include <QFontDatabase>
#include <QStringList>

namespace corvane {

FontDatabaseWarmUp::FontDatabaseWarmUp()
    : m_thread([] {
          // Any query fills the whole database.
          (void)QFontDatabase::families();
      })
{
}

FontDatabaseWarmUp::~FontDatabaseWarmUp()
{
    m_thread.join();
}

} // namespace corvane
