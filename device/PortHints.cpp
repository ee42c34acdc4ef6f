// The advice after a port error, from the kind of failure the port layer reported.
#include "device/PortHints.h"

#include "platform/Format.h"
#include "texts/PortTexts.h"

// The failure's kind selects localized templates, and Format fills in port, group or holder names.
// For Busy, PortHolderHint is asked first, and its empty result brings in the platform's
// PortBusyHint text instead. Kinds without a case of their own yield an empty string.
std::string PortErrorHint(const EComPortError& error, const std::vector<std::string>& presentPorts,
                          const std::string& lang)
{
    switch (error.Kind) {
    case TPortErrorKind::NotFound: {
        // Ends in a space because one of the two texts below always follows.
        std::string hint = error.PortName().empty() ? Localize(lsHintNoPortChosen, lang) + " " : std::string();
        if (presentPorts.empty())
            return hint + Localize(lsHintNoPorts, lang);
        std::string list;
        for (const std::string& port : presentPorts)
            list += (list.empty() ? "" : ", ") + port;
        return hint + Format(Localize(lsHintPortsPresent, lang), {list});
    }
    case TPortErrorKind::AccessDenied: {
        const std::string group = PortGroupName(error.PortName());
        // The group text needs a name to show; an empty one or root gets the general text.
        if (group.empty() || group == "root")
            return Localize(lsHintNoAccess, lang);
        return Format(Localize(lsHintGroup, lang), {group});
    }
    case TPortErrorKind::Busy: {
        const std::string named = PortHolderHint(error.Holder, lang);
        return named.empty() ? Localize(PortBusyHint(), lang) : named;
    }
    case TPortErrorKind::Gone:
        return Localize(lsHintGone, lang);
    default:
        return "";
    }
}

std::string PortHolderHint(const TPortHolder& holder, const std::string& lang)
{
    // A pid of zero or less counts as no known holder, even if Name or LockFile is set.
    if (holder.Pid <= 0)
        return "";
    std::string hint = holder.Name.empty() ? Format(Localize(lsHintBusyByPid, lang), {holder.Pid})
                                           : Format(Localize(lsHintBusyBy, lang), {holder.Name, holder.Pid});
    if (!holder.LockFile.empty())
        hint += " " + Format(Localize(lsHintLockFile, lang), {holder.LockFile});
    return hint;
}
