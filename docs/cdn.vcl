vcl 4.1;
# Varnish as a CDN edge (or a cache of one's own) in front of a Brimharrow release tree:
#   varnishd -a :80 -f /etc/varnish/cdn.vcl -s malloc,4g
# Fill in the origin it fetches from, a server of the release tree over plain http (Varnish speaks no
# TLS to a backend): @ORIGEN_HOST@ and @ORIGEN_PUERTO@. The launcher checks every content against the
# digests its publisher signed, so the edge needs no trust of its own; the signed documents are passed
# on, never kept. The tests in tests/servicios run this file as it is.

backend origen {
    .host = "@ORIGEN_HOST@";
    .port = "@ORIGEN_PUERTO@";
}

sub vcl_recv {
    if (req.method != "GET" && req.method != "HEAD") {
        return (synth(405));
    }
    if (req.url !~ "^/descargas/") {
        return (synth(404));
    }
    # Nothing of the tree depends on who asks.
    unset req.http.Cookie;
    unset req.http.Authorization;
    if (req.url ~ "^/descargas/archivos/") {
        return (hash);
    }
    # The signed documents change with each publication.
    return (pass);
}

sub vcl_backend_response {
    if (bereq.url ~ "^/descargas/archivos/") {
        if (beresp.status == 200) {
            # Named by their digest: they never change.
            set beresp.ttl = 365d;
        } else {
            # A content not there yet (the publisher uploads contents before the document that names
            # them) is not remembered as missing.
            set beresp.uncacheable = true;
            set beresp.ttl = 0s;
        }
        return (deliver);
    }
}
