const liveNow = { blob: null, entryUrl: null };
function entrySource(vv) {
  return liveNow.blob && vv.src === liveNow.blob ? liveNow.entryUrl : vv.src;
}
function liveConversion(vv, base, view) {
  const AHEAD_SECONDS = 60;
  const AHEAD_BYTES = 100 * 1024 * 1024;
  const BEHIND_SECONDS = 30;
  const FALLBACK_CODECS = { "H.264": "avc1.640028", HEVC: "hvc1.1.6.L93.B0", AV1: "av01.0.04M.08", VP9: "vp09.00.10.08", AAC: "mp4a.40.2", MP3: "mp4a.6B", Opus: "opus", FLAC: "flac", "AC-3": "ac-3" };
  let session = null;
  let status = null;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const fits = (kind, track) => {
    const own = track && typeof track.codecs === "string" && track.codecs !== "mp3" ? track.codecs : "";
    const codecs = track && (own || FALLBACK_CODECS[track.codec]);
    return !!codecs && !!window.MediaSource && MediaSource.isTypeSupported(kind + "/mp4; codecs=\"" + codecs + "\"");
  };
  const hideStatus = () => {
    if (status) status.remove();
    status = null;
  };
  const showStatus = (text) => {
    if (!status) {
      status = document.createElement("div");
      status.id = "converting";
      status.setAttribute("role", "status");
      view.show(status);
    }
    status.textContent = text;
    if (session) session.goodSince = null;
  };
  const stop = () => {
    const old = session;
    session = null;
    hideStatus();
    if (!old) return;
    old.stopped = true;
    if (old.controller) old.controller.abort();
    if (liveNow.blob === old.blob) {
      liveNow.blob = null;
      liveNow.entryUrl = null;
    }
    URL.revokeObjectURL(old.blob);
  };
  const idle = (sb) => (sb.updating ? new Promise((resolve) => sb.addEventListener("updateend", resolve, { once: true })) : Promise.resolve());
  const ahead = () => {
    const b = vv.buffered;
    for (let k = 0; k < b.length; k++) {
      if (b.start(k) <= vv.currentTime + 0.5 && vv.currentTime <= b.end(k)) return b.end(k) - vv.currentTime;
    }
    return 0;
  };
  const buffered = (t) => {
    const b = vv.buffered;
    for (let k = 0; k < b.length; k++) if (b.start(k) <= t && t < b.end(k) - 0.3) return true;
    return false;
  };
  const jumpGap = (at) => {
    const b = vv.buffered;
    if (buffered(vv.currentTime) || Math.abs(vv.currentTime - at) > 0.5) return;
    for (let k = 0; k < b.length; k++) {
      if (b.start(k) > at && b.start(k) < at + 10 && b.end(k) > b.start(k) + 0.5) {
        vv.currentTime = b.start(k) + 0.01;
        return;
      }
    }
  };
  const trim = async (s) => {
    if (vv.currentTime > BEHIND_SECONDS + 5 && s.sb.buffered.length && s.sb.buffered.start(0) < vv.currentTime - BEHIND_SECONDS) {
      await idle(s.sb);
      if (!s.stopped) s.sb.remove(0, vv.currentTime - BEHIND_SECONDS);
      await idle(s.sb);
    }
  };
  const failed = (s, line) => {
    if (s.stopped) return;
    const fallback = s.fallback;
    stop();
    fallback(line);
  };
  const append = async (s, bytes) => {
    for (let tries = 0; !s.stopped; tries++) {
      await idle(s.sb);
      if (s.stopped) return;
      try {
        s.sb.appendBuffer(bytes);
        await idle(s.sb);
        return;
      } catch (error) {
        if (error.name !== "QuotaExceededError" || tries > 20) throw error;
        await trim(s);
        await sleep(500);
      }
    }
  };
  const pump = async (s, at) => {
    const controller = new AbortController();
    s.controller = controller;
    const url = base + (s.entry === 0 ? "" : "/" + s.entry) + "/live?start=" + at.toFixed(3) + "&video=" + (s.copyVideo ? "copy" : "h264") + "&audio=" + (s.copyAudio ? "copy" : "aac") + (s.audio > 0 ? "&track=" + s.audio : "");
    let answer;
    try {
      answer = await fetch(url, { signal: controller.signal, cache: "no-store" });
    } catch (error) {
      if (!controller.signal.aborted) failed(s, "The converter could not be reached.");
      return;
    }
    if (!answer.ok) {
      const line = await answer.text().catch(() => "");
      if (!controller.signal.aborted) failed(s, line.trim() || "The converter refused (" + answer.status + ").");
      return;
    }
    if (!s.sb) {
      try {
        s.sb = s.ms.addSourceBuffer(answer.headers.get("Content-Type") || "video/mp4");
        s.sb.timestampOffset = -s.start;
      } catch (error) {
        controller.abort();
        failed(s, "This browser cannot play the converted stream (" + (answer.headers.get("Content-Type") || "no type") + ").");
        return;
      }
    }
    const reader = answer.body.getReader();
    try {
      for (;;) {
        while (!controller.signal.aborted && (ahead() > AHEAD_SECONDS || (s.rate > 0 && ahead() * s.rate > AHEAD_BYTES))) await sleep(500);
        if (controller.signal.aborted) return;
        const { done, value } = await reader.read();
        if (controller.signal.aborted) return;
        if (done) {
          await idle(s.sb);
          if (s.ms.readyState === "open" && !s.stopped) s.ms.endOfStream();
          return;
        }
        s.bytes += value.length;
        await append(s, value);
        jumpGap(at);
        const b = s.sb.buffered;
        const seconds = b.length ? b.end(b.length - 1) - at : 0;
        s.rate = seconds > 1 ? s.bytes / seconds : 0;
        await trim(s);
      }
    } catch (error) {
      if (!controller.signal.aborted && !s.stopped) failed(s, "The converted stream broke off.");
    }
  };
  const restart = async (s, at) => {
    if (s.controller) s.controller.abort();
    await idle(s.sb);
    if (s.stopped) return;
    if (s.ms.readyState === "open") s.sb.abort();
    s.bytes = 0;
    s.rate = 0;
    showStatus(s.words);
    pump(s, at);
  };
  vv.addEventListener("seeking", () => {
    const s = session;
    if (!s || !s.sb || buffered(vv.currentTime)) return;
    clearTimeout(s.seekTimer);
    s.seekTimer = setTimeout(() => {
      if (session === s && !buffered(vv.currentTime)) restart(s, vv.currentTime);
    }, 200);
  });
  vv.addEventListener("timeupdate", () => {
    const s = session;
    if (!s || !status || vv.paused || vv.seeking) return;
    if (s.goodSince === null || vv.currentTime < s.goodSince) s.goodSince = vv.currentTime;
    else if (vv.currentTime - s.goodSince >= 5) hideStatus();
  });
  vv.addEventListener("loadstart", () => {
    if (session && vv.src !== session.blob) stop();
  });
  vv.addEventListener("error", () => {
    const s = session;
    if (s && vv.src === s.blob) failed(s, "This browser could not play the converted stream either.");
  });
  return {
    stop: stop,
    fits: fits,
    start: (entry, entryUrl, info, choice, fallback) => {
      stop();
      if (!window.MediaSource) {
        fallback("");
        return;
      }
      const at = vv.error || !isFinite(vv.currentTime) ? 0 : vv.currentTime;
      const ms = new MediaSource();
      const s = { entry: entry, ms: ms, blob: URL.createObjectURL(ms), sb: null, start: typeof info.start === "number" ? info.start : 0, copyVideo: choice.copyVideo, copyAudio: choice.copyAudio, audio: choice.audio || 0, words: choice.words, fallback: fallback, stopped: false, controller: null, bytes: 0, rate: 0, goodSince: null, seekTimer: null };
      session = s;
      liveNow.blob = s.blob;
      liveNow.entryUrl = entryUrl;
      showStatus(s.words);
      ms.addEventListener("sourceopen", () => {
        if (s.stopped) return;
        if (typeof info.duration === "number" && info.duration > 0) ms.duration = info.duration;
        pump(s, at);
      }, { once: true });
      vv.src = s.blob;
      if (at > 0) vv.currentTime = at;
      vv.play().catch(() => {});
    },
  };
}
