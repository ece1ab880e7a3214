/*
 * Runs one blocking HTTP GET through libcurl and turns its end into a send fate. The transport
 * result is judged first, then the HTTP status, and the body is handed over on status 200 alone.
 * Log lines go into the caller's list, since the request may run on a worker thread;
 * FlushNotifyLog writes them out later.
 */
#include "net/notify/WebGet.h"

#include "core/Logger.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

void FlushNotifyLog(const TNotifyLog &log)
{
    for (const TNotifyLogLine &line : log) DText(line.Level, line.Text);
}

namespace webget {
namespace {
struct TWebGetSink {
    QByteArray Body;
    bool TooLong = false;
};

size_t webGetWrite(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<TWebGetSink *>(user);
    const size_t bytes = size * count;
    // Tested before the append, so Body never grows past the limit. TooLong lets the caller log
    // the real cause instead of libcurl's general write error.
    if (sink->Body.size() + qsizetype(bytes) > MaxReplyBytes) {
        sink->TooLong = true;
        return 0; // ends the transfer with a write error
    }
    sink->Body.append(data, qsizetype(bytes));
    return bytes;
}
} // namespace

void EnsureCurlReady()
{
    // Global initialisation must not race between threads in every libcurl build; call_once lets
    // one caller do it while the others wait.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace webget

bool WHttp_WebGet(const QString &url, const QString &proxy, const TWebGetTimeouts &timeouts, QByteArray &response, TNotifyLog &log,
                  TSendFate *fate)
{
    response.clear();
    // Sets the fate and the return value together, so true and TSendFate::Sent cannot drift apart.
    const auto end = [&](TSendFate f) {
        if (fate) *fate = f;
        return f == TSendFate::Sent;
    };
    try {
        webget::EnsureCurlReady();
        // The smart pointer frees the handle on every return and on an exception.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl) throw std::runtime_error("no HTTP request object");
        CURL *h = curl.get();
        const QByteArray urlBytes = url.toUtf8(), proxyBytes = proxy.trimmed().toUtf8();
        char error[CURL_ERROR_SIZE] = {0};
        webget::TWebGetSink sink;
        curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program
        // with several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is not followed: a 302 stays the final status and ends below as Refused.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &webget::webGetWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        // An empty proxy text is a direct connection: the environment's proxy is not used.
        curl_easy_setopt(h, CURLOPT_PROXY, proxyBytes.constData());
        if (!proxyBytes.isEmpty()) curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        if (timeouts.Resolve > 0) {
            log.append({10, QStringLiteral("Proxy:") + proxy + QStringLiteral("  Web TimeOut: ") + QString::number(timeouts.Resolve) +
                                QLatin1Char(',') + QString::number(timeouts.Connect) + QLatin1Char(',') + QString::number(timeouts.Send) +
                                QLatin1Char(',') + QString::number(timeouts.Receive)});
            // libcurl's connect limit includes the name lookup, so the two are added. Resolve
            // 5000, Connect 10000, Send 5000 and Receive 20000 give 15000 for connecting and 40000
            // for the whole request. Negative values of the last three count as 0.
            const long connectMs = long(timeouts.Resolve) + long(qMax(0, timeouts.Connect));
            const long totalMs = connectMs + long(qMax(0, timeouts.Send)) + long(qMax(0, timeouts.Receive));
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
        } else {
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(webget::DefaultConnectMs));
            // There is no limit on the whole request here: it ends when the speed stays under 1
            // byte a second for DefaultStallSec, so a slow reply that keeps moving may finish.
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(webget::DefaultStallSec));
        }
        const CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK) {
            const QString why = sink.TooLong ? QStringLiteral("reply longer than %1 bytes").arg(webget::MaxReplyBytes)
                                             : QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
            log.append({999, QStringLiteral("<WHGet>") + why});
            // A request that went out may have been acted on, whatever became of the answer.
            long requestBytes = 0;
            curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
            // A refused connection leaves both values at 0 and gives Failed, so an alert may be
            // tried again. A time-out after the request left gives Unknown, and so does a reply
            // over the size limit.
            return end(requestBytes > 0 || status > 0 ? TSendFate::Unknown : TSendFate::Failed);
        }
        if (status != 200) {
            log.append({999, QStringLiteral("WHG.Err: ") + QString::number(status)});
            // A 503 gives Failed, as the server may recover; a 404 gives Refused, as the same
            // request would meet it again.
            return end(status >= 500 && status <= 599 ? TSendFate::Failed : TSendFate::Refused);
        }
        response = sink.Body;
        return end(TSendFate::Sent);
    } catch (const std::exception &e) {
        log.append({999, QStringLiteral("<WHGet>") + QString::fromUtf8(e.what())});
        return end(TSendFate::Failed);
    }
}
