#include "SubscriptionAnswer.h"

#include "ListenAddress.h"

#include <eventsupplier.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantik::tango {
namespace {

constexpr const char kSubscriptionCommand[] = "ZmqEventSubscriptionChange";
constexpr const char kEveryAddress[] = "tcp://0.0.0.0:";

// The endpoint on each reachable address instead of 0.0.0.0.
std::vector<std::string> onEachAddress(const std::string& endpoint)
{
    if (endpoint.rfind(kEveryAddress, 0) != 0)
        return {endpoint};
    const std::string port = endpoint.substr(sizeof kEveryAddress - 1);
    std::vector<std::string> endpoints;
    for (const QString& address : ReachableIPv4Addresses())
        endpoints.push_back("tcp://" + address.toStdString() + ":" + port);
    return endpoints;
}

// The host of a ZMQ endpoint (tcp://HOST:PORT) or of a CORBA peer (giop:tcp:HOST:PORT), without
// the brackets of an IPv6 one.
QString hostOf(const std::string& address)
{
    QString host = QString::fromStdString(address).section(u':', 0, -2);
    host = host.mid(host.startsWith(QLatin1String("giop:tcp:")) ? 9 : host.indexOf(u'/') + 2);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

// Whether the calling client can reach the event channel: a channel on the loopback address
// (as for an IPv6 address, whose events Tango 9.3 sends over IPv4 only) reaches clients on this
// machine alone. Elsewhere a client would connect to its own loopback address, find no server
// there, and fail 12 s later (API_EventTimeout, then a crash of Tango 9.3's client library).
bool reachesTheChannel(Tango::DeviceImpl* device)
{
    Tango::ZmqEventSupplier* events = Tango::Util::instance()->get_zmq_event_supplier();
    if (!events || !hostOf(events->get_heartbeat_endpoint()).startsWith(QLatin1String("127.")))
        return true;
    const Tango::client_addr* client = device->get_client_ident();
    if (!client || std::strncmp(client->client_ip, "giop:tcp:", 9) != 0)
        return true; // not over TCP: a local transport
    return IsAddressOfThisMachine(hostOf(client->client_ip));
}

// The admin's own command, whose answer is the endpoints in pairs (heartbeat, event), then the
// event's topic and the heartbeat's channel.
class MendedSubscription : public Tango::Command {
public:
    explicit MendedSubscription(Tango::Command* original)
        : Tango::Command(original->get_name().c_str(), original->get_in_type(),
                         original->get_out_type(), original->get_in_type_desc().c_str(),
                         original->get_out_type_desc().c_str(), original->get_disp_level())
        , original_(original)
    {
    }

    bool is_allowed(Tango::DeviceImpl* device, const CORBA::Any& argument) override
    {
        return original_->is_allowed(device, argument);
    }

    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& argument) override
    {
        const Tango::DevVarStringArray* asked = nullptr;
        const bool information = (argument >>= asked) && asked->length() == 1;
        // Tango's own reason for a channel not there, on which GUIs (Taurus) poll instead.
        if (!information && !reachesTheChannel(device))
            Tango::Except::throw_exception(
                "API_EventChannelNotExported",
                "events reach only clients on this machine: the server listens on an IPv6 "
                "address, and Tango 9.3 sends events over IPv4 only (here on 127.0.0.1); read "
                "the attributes instead",
                "ZmqEventSubscriptionChange");
        std::unique_ptr<CORBA::Any> answer(original_->execute(device, argument));
        const Tango::DevVarLongStringArray* data = nullptr;
        // The answer to "info" has another form: it passes unchanged.
        if (!(*answer >>= data) || data->lvalue.length() < 6 || data->svalue.length() < 4 ||
            data->svalue.length() % 2 != 0)
            return answer.release();
        const CORBA::ULong pairs = (data->svalue.length() - 2) / 2;
        std::vector<std::string> strings;
        for (CORBA::ULong pair = 0; pair < pairs; ++pair) {
            const std::vector<std::string> heartbeats = onEachAddress(data->svalue[2 * pair].in());
            const std::vector<std::string> events = onEachAddress(data->svalue[2 * pair + 1].in());
            for (std::size_t i = 0; i < std::min(heartbeats.size(), events.size()); ++i) {
                strings.push_back(heartbeats[i]);
                strings.push_back(events[i]);
            }
        }
        strings.push_back(data->svalue[2 * pairs].in());
        std::string channel(data->svalue[2 * pairs + 1].in());
        if (!Tango::Util::_UseDb && channel.find(MODIFIER_DBASE_NO) == std::string::npos)
            channel += MODIFIER_DBASE_NO;
        strings.push_back(channel);

        auto* mended = new Tango::DevVarLongStringArray;
        mended->lvalue = data->lvalue;
        mended->svalue.length(static_cast<CORBA::ULong>(strings.size()));
        for (CORBA::ULong i = 0; i < strings.size(); ++i)
            mended->svalue[i] = Tango::string_dup(strings[i].c_str());
        return insert(mended);
    }

private:
    std::unique_ptr<Tango::Command> original_;
};

} // namespace

void MendSubscriptionAnswers(Tango::Util& util)
{
    std::vector<Tango::Command*>& commands =
        util.get_dserver_device()->get_device_class()->get_command_list();
    for (Tango::Command*& command : commands)
        if (command->get_name() == kSubscriptionCommand)
            command = new MendedSubscription(command);
}

} // namespace vantik::tango
