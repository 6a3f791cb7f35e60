/*
 * Builds and judges every exchange of the REST client. send turns a method, path, ordered query
 * and optional JSON body into one HttpRequest with fixed headers, and runs it on the shared
 * session under the value's Cancellation. It then either returns a 2xx Answer or throws a
 * CloudError. with and cancelledBy make new values that share the same session, so a token or
 * cancellation is changed by copying, never in place.
 */
#include "BMCloud/CloudAPI.h"

#include <utility>

#include "BMCoding/BMCoding.h"
#include "BMCoding/PercentEncoding.h"
#include "BMProtocol/BMConstants.h"

namespace tidora {

CloudAPI::CloudAPI(std::string baseURL, std::optional<std::string> token,
                   std::shared_ptr<const HttpSession> session, Cancellation cancellation)
    : m_baseURL(std::move(baseURL)),
      m_token(std::move(token)),
      m_session(std::move(session)),
      m_cancellation(std::move(cancellation)) {}

CloudAPI CloudAPI::with(std::optional<std::string> token) const {
    return CloudAPI(m_baseURL, std::move(token), m_session, m_cancellation);
}

CloudAPI CloudAPI::cancelledBy(Cancellation cancellation) const {
    return CloudAPI(m_baseURL, m_token, m_session, std::move(cancellation));
}

std::string CloudAPI::escape(std::string_view identifier) {
    return PercentEncoding::encoded(identifier);
}

CloudAPI::Answer CloudAPI::send(std::string_view method, std::string_view path, const Query& query,
                                const std::optional<std::string>& body, Expect expect) const {
    // The base's own trailing "/" is dropped, so that "https://host/" and "/v1/x" do not make "//".
    std::string_view base = m_baseURL;
    if (base.ends_with('/') && path.starts_with('/')) base.remove_suffix(1);
    std::string url = std::string(base) + std::string(path);
    // The map is ordered by name, which is the order the query goes out in.
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += separator;
        url += PercentEncoding::encoded(name);
        url += '=';
        url += PercentEncoding::encoded(value);
        separator = '&';
    }
    const auto badURL = [&] {
        return CloudError("invalid_request", "Bad URL for " + std::string(path));
    };
    // Only https, or http to this machine, ever carries the token.
    if (!HttpSession::isAllowedAddress(url)) throw badURL();

    HttpRequest request{
        .method = std::string(method), .url = std::move(url), .headers = {}, .body = body};
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"User-Agent", "Tidora/" + std::string(BMConstants::version)});
    // The token travels only in the Authorization header and only when present, so a value without
    // one sends no credentials.
    if (m_token) request.headers.push_back({"Authorization", "Bearer " + *m_token});
    if (body) request.headers.push_back({"Content-Type", "application/json"});

    HttpResponse response;
    try {
        response = m_session->data(request, m_cancellation);
    } catch (const HttpError& error) {
        // Transport failures are mapped by kind: an address the session refuses reads as the
        // caller's bad URL, and an oversized or non-HTTP answer as an invalid response. Every
        // other kind becomes "network" with status 0.
        switch (error.kind()) {
        case HttpError::Kind::badAddress: throw badURL();
        case HttpError::Kind::notHttp: throw CloudError("invalid_response", "Not an HTTP response");
        case HttpError::Kind::tooLarge:
            throw CloudError("invalid_response",
                             "Unexpected answer from tdDrive: " + error.description());
        default: throw CloudError::network(error.description());
        }
    }

    const long status = response.status;
    if (status >= 200 && status <= 299) {
        // A 204, or an empty body, passes untouched; any other body must at least parse as JSON,
        // though its content is ignored.
        if (expect == Expect::empty && !(response.body.empty() || status == 204)) {
            try {
                (void)readJson(response.body);
            } catch (const CodingError& error) {
                throw CloudError("invalid_response",
                                 std::string("Unexpected answer from tdDrive: ") + error.what(),
                                 status);
            }
        }
        return Answer{status, std::move(response.body)};
    }
    // A failed answer keeps the service's own code, message and conflicting item when its body
    // decodes as the envelope. Otherwise the status names it, so a bare 502 becomes code
    // "http_502" with status 502.
    try {
        const auto envelope = JSONDecoder().decode<ErrorEnvelope>(response.body);
        throw CloudError(envelope.error.code, envelope.error.message, status,
                         envelope.error.existing);
    } catch (const CodingError&) {
        const std::string number = std::to_string(status);
        throw CloudError("http_" + number, "tdDrive answered HTTP " + number, status);
    }
}

}  // namespace tidora
