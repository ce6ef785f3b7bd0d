#include "plugin/FxHostAPI.h"

#include <utility>

namespace filmsim {

FxStringTable::FxStringTable(std::map<std::string, std::string, std::less<>> entries) : m_entries(std::move(entries)) {}

std::string FxStringTable::localizedStringForKey(std::string_view key) const
{
    const auto it = m_entries.find(key);
    return it != m_entries.end() ? it->second : std::string(key);
}

}  // namespace filmsim
