function audioChoice(vv, base, live) {
  let select = null;
  let forUrl = null;
  let direct = null;
  const drop = () => {
    if (select) select.remove();
    select = null;
  };
  vv.addEventListener("loadstart", () => {
    if (forUrl !== null && entrySource(vv) !== forUrl) {
      forUrl = null;
      drop();
    }
  });
  const choose = (i, url, info, sounds, k, main, back) => {
    if (direct === null) direct = vv.src === url;
    const at = vv.currentTime;
    if (k === main && direct) {
      live.stop();
      vv.src = url;
      vv.currentTime = at;
      vv.play().catch(() => {});
      return;
    }
    const video = info.tracks.find((t) => t.kind === "video" && !t.cover);
    const sound = sounds[k];
    live.start(i, url, info, { copyVideo: !video || live.fits("video", video), copyAudio: live.fits("audio", sound), audio: k, words: "Playing the " + (sound.name || sound.language_label || "track " + (k + 1)) + " sound track" }, () => {
      if (select) select.value = String(back);
      if (direct) {
        vv.src = url;
        vv.currentTime = at;
        vv.play().catch(() => {});
      }
    });
  };
  let chosen = 0;
  let pick = () => {};
  const open = (i, url) => {
    drop();
    forUrl = url;
    direct = null;
    chosen = 0;
    pick = () => {};
    return fetch(i === 0 ? base + "/tracks" : base + "/" + i + "/tracks").then((answer) => answer.json()).then((info) => {
      if (forUrl !== url || !info || !Array.isArray(info.tracks)) return;
      const sounds = info.tracks.filter((t) => t.kind === "audio");
      if (sounds.length < 2) return;
      const flagged = sounds.findIndex((t) => t.default);
      const main = flagged < 0 ? 0 : flagged;
      select = document.createElement("select");
      select.id = "audiotrack";
      select.setAttribute("aria-label", "Audio track");
      sounds.forEach((t, k) => {
        const option = document.createElement("option");
        option.value = String(k);
        option.textContent = [t.name || t.language_label || "Track " + (k + 1), t.codec].concat(t.default ? ["default"] : []).join(" · ");
        select.append(option);
      });
      select.value = String(main);
      if (info.converter !== true || !window.MediaSource) {
        select.disabled = true;
        select.title = "needs ffmpeg (install it to choose the audio track)";
      }
      chosen = main;
      select.onchange = () => {
        const back = chosen;
        chosen = Number(select.value);
        choose(i, url, info, sounds, chosen, main, back);
        vv.dispatchEvent(new Event("choicechange"));
      };
      pick = (k) => {
        if (!select || select.disabled || k === chosen || !(k >= 0 && k < sounds.length)) return;
        select.value = String(k);
        select.onchange();
      };
      document.getElementById("fs").after(select);
    }).catch(() => {});
  };
  open.current = () => chosen;
  open.pick = (k) => pick(k);
  return open;
}
