/*
 * Swaps one command of the admin device for a wrapper that completes the channel name in its
 * answer. The wrapper hands permission checks and calls to the original command, then edits the
 * last string of the reply on its way back to the subscriber. The swap is made in the class's own
 * command list, and with a database nothing is swapped.
 */
#include "HeartbeatChannel.h"

#include <memory>
#include <string>

namespace vantik::tango {
namespace {

constexpr const char kSubscriptionCommand[] = "ZmqEventSubscriptionChange";

// The admin's own command, whose answer ends with the channel's name.
class SubscriptionWithChannelName : public Tango::Command {
public:
    explicit SubscriptionWithChannelName(Tango::Command* original)
        : Tango::Command(original->get_name().c_str(), original->get_in_type(),
                         original->get_out_type(), original->get_in_type_desc().c_str(),
                         original->get_out_type_desc().c_str(), original->get_disp_level()),
          original_(original)
    {
    }

    bool is_allowed(Tango::DeviceImpl* device, const CORBA::Any& argument) override
    {
        return original_->is_allowed(device, argument);
    }

    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& argument) override
    {
        std::unique_ptr<CORBA::Any> answer(original_->execute(device, argument));
        const Tango::DevVarLongStringArray* data = nullptr;
        // The answer to "info" has another form: it passes unchanged.
        if (!(*answer >>= data) || data->lvalue.length() < 6 || data->svalue.length() < 4)
            return answer.release();
        // The extracted data still belongs to the Any in answer, so the edit is made on a copy,
        // which the Any returned by insert() then owns.
        Tango::DevVarLongStringArray* named = new Tango::DevVarLongStringArray(*data);
        const CORBA::ULong last = named->svalue.length() - 1;
        std::string channel(named->svalue[last].in());
        // A name that already carries the suffix is left alone, so it is never doubled.
        if (channel.find(MODIFIER_DBASE_NO) == std::string::npos) {
            channel += MODIFIER_DBASE_NO;
            named->svalue[last] = Tango::string_dup(channel.c_str());
        }
        return insert(named);
    }

private:
    std::unique_ptr<Tango::Command> original_;
};

} // namespace

void NameHeartbeatChannelAsPublished(Tango::Util& util)
{
    if (Tango::Util::_UseDb)
        return;
    std::vector<Tango::Command*>& commands =
        util.get_dserver_device()->get_device_class()->get_command_list();
    // Taken by reference, so that the assignment replaces the list's own entry; the wrapper then
    // owns the original command.
    for (Tango::Command*& command : commands)
        if (command->get_name() == kSubscriptionCommand)
            command = new SubscriptionWithChannelName(command);
}

} // namespace vantik::tango
