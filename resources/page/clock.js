const vv = document.querySelector("video");
if (vv) {
  const clock = (s) => isFinite(s) ? String(Math.floor(s / 60)).padStart(2, "0") + ":" + String(Math.floor(s % 60)).padStart(2, "0") : "--:--";
  const media = new URLSearchParams(location.search).get("media");
  const base = /^[0-9a-f]{32}$/.test(media || "") ? "/media/" + media : null;
  vv.muted = true;
  vv.autoplay = true;
  vv.src = base || "{%DEMO_CLIP_URL%}#t=3";
  vv.play().catch(() => {});
  const view = base ? entryView(vv) : null;
  setInterval(() => {
    const span = document.getElementById("playclock");
    const duration = isNaN(vv.duration) ? 0 : vv.duration;
    if (view) view.update();
    if (span) span.textContent = clock(vv.currentTime) + " / " + clock(duration) + " · " + (view ? view.word() : vv.paused ? "PAUSED" : "PLAYING");
  }, 250);
  const alive = new URLSearchParams(location.search).get("alive");
  if (/^[0-9a-f]{32}$/.test(alive || "") && window.EventSource) {
    const stream = new EventSource("/media/" + alive + "/alive");
    stream.addEventListener("list", () => vv.dispatchEvent(new Event("listgrew")));
    stream.onerror = () => {
      fetch("/media/" + alive + "/list", { cache: "no-store" }).catch(() => {
        stream.close();
        if (document.getElementById("stopped")) return;
        const stopped = document.createElement("div");
        stopped.id = "stopped";
        stopped.setAttribute("role", "alert");
        stopped.textContent = "The player has stopped. Start it again to go on.";
        if (view) view.show(stopped);
        else {
          stopped.style.cssText = "position:absolute;left:14px;right:14px;top:14px;padding:12px 14px;border-radius:10px;background:var(--panel);color:var(--txt);border:2px solid var(--acc);z-index:6";
          document.getElementById("stage").append(stopped);
        }
      });
    };
  }
  if (view) playEntries(vv, base, view);
}
