function resumePlaces(vv, base, view, captions, sounds) {
  const EDGE_SECONDS = 10;
  let current = null;
  let status = null;
  let statusTimer = null;
  const hideStatus = () => {
    if (status) status.remove();
    status = null;
    clearTimeout(statusTimer);
  };
  const clock = (seconds) => {
    const whole = Math.floor(seconds);
    const pad = (n) => String(n).padStart(2, "0");
    return whole >= 3600 ? Math.floor(whole / 3600) + ":" + pad(Math.floor(whole / 60) % 60) + ":" + pad(whole % 60) : Math.floor(whole / 60) + ":" + pad(whole % 60);
  };
  const ours = (c) => !!c && c === current && c.ready && entrySource(vv) === c.url;
  const put = (c, body, keep) => {
    fetch(c.route, { method: "PUT", body: JSON.stringify(body), keepalive: !!keep, headers: { "Content-Type": "application/json" } }).catch(() => {});
  };
  const save = (keep) => {
    const c = current;
    if (!ours(c) || !isFinite(vv.currentTime) || c.ended) return;
    put(c, { position: Math.round(vv.currentTime * 1000) / 1000, audio: sounds.current(), subtitle: captions.showing(), delay: Math.round(captions.delay() * 1000) / 1000 }, keep);
  };
  setInterval(() => {
    if (!vv.paused) save(false);
  }, 5000);
  vv.addEventListener("pause", () => {
    if (!vv.ended) save(false);
  });
  vv.addEventListener("choicechange", () => save(false));
  addEventListener("pagehide", () => save(true));
  vv.addEventListener("ended", () => {
    const c = current;
    if (!ours(c)) return;
    c.ended = true;
    put(c, { ended: true }, false);
  });
  vv.addEventListener("playing", () => {
    if (current) current.ended = false;
  });
  const resumed = (c, at) => {
    hideStatus();
    status = document.createElement("div");
    status.id = "resumed";
    status.setAttribute("role", "status");
    const words = document.createElement("span");
    words.textContent = "Resumed at " + clock(at) + " ";
    const over = document.createElement("button");
    over.id = "startover";
    over.textContent = "Start over";
    over.onclick = () => {
      hideStatus();
      if (current === c) vv.currentTime = 0;
    };
    status.append(words, over);
    view.show(status);
    statusTimer = setTimeout(hideStatus, 8000);
  };
  const place = (c, record, duration) => {
    if (current !== c || entrySource(vv) !== c.url) return;
    const at = record.position;
    const length = isFinite(duration) && duration > 0 ? duration : vv.duration;
    if (at > EDGE_SECONDS && isFinite(length) && at < length - EDGE_SECONDS) {
      vv.currentTime = at;
      resumed(c, at);
    }
    if (typeof record.audio === "number") sounds.pick(record.audio);
  };
  return (i, url, ready) => {
    hideStatus();
    const entry = i === 0 ? base : base + "/" + i;
    const c = { url: url, route: entry + "/resume", ready: false, ended: false };
    current = c;
    const record = fetch(c.route).then((answer) => (answer.ok ? answer.json() : null)).catch(() => null);
    const info = fetch(entry + "/tracks").then((answer) => answer.json()).catch(() => null);
    Promise.all([record, info, ready.catch(() => null)]).then(([saved, tracks]) => {
      if (current !== c) return;
      c.ready = true;
      if (!saved || typeof saved.position !== "number") return;
      if (typeof saved.subtitle === "number" && saved.subtitle < vv.textTracks.length) captions.show(saved.subtitle);
      if (typeof saved.delay === "number") captions.setDelay(saved.delay);
      const duration = tracks && typeof tracks.duration === "number" ? tracks.duration : NaN;
      const when = () => {
        if (current !== c || entrySource(vv) !== c.url) return;
        if (vv.readyState >= 1 && !vv.error) {
          vv.removeEventListener("loadedmetadata", when);
          place(c, saved, duration);
        }
      };
      vv.addEventListener("loadedmetadata", when);
      when();
    });
  };
}
